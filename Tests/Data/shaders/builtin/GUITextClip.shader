Shader "__GUI_SHADER_TEXTURECLIP" {
	Properties { _MainTex ("Texture", 2D) = "white" {} }
	SubShader {
		Lighting Off Blend SrcAlpha OneMinusSrcAlpha Cull Off ZWrite Off Fog { Mode Off } ZTest Always
		Pass {
			SetTexture [_MainTex] { ConstantColor [_Color] combine constant, constant * texture alpha }
			SetTexture [_GUIClipTexture] { combine previous, previous * texture alpha }
		}
	}
	SubShader {
		Lighting Off Cull Off ZWrite Off Fog { Mode Off } ZTest Always
		Pass {
			ColorMask A
			SetTexture [_MainTex] { ConstantColor [_Color] combine constant * texture alpha, constant * texture alpha }
		}
		Pass {
			ColorMask A Blend DstAlpha Zero
			SetTexture [_GUIClipTexture] { combine previous, previous * texture alpha }
		}
		Pass {
			ColorMask RGB Blend DstAlpha OneMinusDstAlpha
			SetTexture [_MainTex] { ConstantColor [_Color] combine constant * texture }
		}
	}
}
