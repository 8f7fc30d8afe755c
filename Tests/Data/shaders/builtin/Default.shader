Shader "Default" {
	SubShader {
		Lighting on
		Material {
			Ambient (.5,.5,.5,1)
			Diffuse (.5,.5,.5,1)
			Specular (.1,.1,.1)
		}
		Pass { }
		Pass {
			Material { Diffuse (.5,0,0) }
			Cull Front
			ZWrite On
		}
	}
}
